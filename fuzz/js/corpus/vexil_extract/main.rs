mod db;
use crate::models::{user::{User, Role}, Order};
pub struct Shop<'a> { name: &'a str }
#[get("/orders")]
async fn list() {}
let app = Router::new().route("/items", get(items).post(add));
