import { createBrowserRouter } from "react-router-dom";
export const routes = [{ path: "/", element: <Layout />, children: [{ index: true, element: <Home /> }, { path: "a/:id", lazy: () => import("./A") }] }];
export const App = () => (<Routes><Route path="/" element={<Layout />}><Route index element={<Home />} /><Route path="*" element={<X />} /></Route></Routes>);
export const table = {
  "GET /orders": listOrders,
  "POST /orders": requireAuth(createOrder),
};
