const stripe = new Stripe("@@SECRET@@");
export const config = { apiKey: "@@SECRET@@", token: `@@SECRET@@` };
headers: { Authorization: "Bearer @@SECRET@@" }
