import axios from "axios";
const API = import.meta.env.VITE_API;
export async function load(id: string) {
  const r = await fetch(`${API}/api/orders/${id}?x=${`a${b}`}`, { method: "PUT" });
  const url = "/api/items";
  return axios.post<Item>(url, { a: /re[/]gex/g });
}
async function call(path) { return fetch(`/inventory${path}`); }
call("/definitions");
fetch("https://api.stripe.com/v1/charges"); // "/* not */"
