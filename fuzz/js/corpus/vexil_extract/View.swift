import Foundation
struct OrderList {
  let api = APIClient()
  static let orders = "/api/orders"
}
func load() { var r = URLRequest(url: u); r.httpMethod = "POST"; print("\(name)/x") }
