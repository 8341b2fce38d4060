import { onCall, onRequest } from "firebase-functions/v2/https";
export const createOrder = onCall(async (req) => { if (!req.auth) throw new Error(); });
export const api = onRequest(app);
exports.old = functions.firestore.document("orders/{id}").onCreate(() => {});
const c = httpsCallable(functions, "orders-create");
export function callFn(name, data) { return httpsCallable(functions, name)(data); }
callFn("listOrders", {});
