// Routes of the shop.
const express = require("express");
const { requireAuth } = require("./auth");
const router = express.Router();
/** Lists orders. */
router.get("/orders/:id", requireAuth, getOrder);
router.route("/items").get(list).post(add);
app.use("/api", limiter, router);
module.exports = router;
