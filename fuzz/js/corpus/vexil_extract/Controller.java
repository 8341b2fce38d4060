package com.shop.api;
import com.shop.model.Order;
import static java.util.List.of;
@RestController
@RequestMapping("/api/orders")
public class OrderController {
  @GetMapping(value = "/{id}")
  public Order get(@PathVariable long id) { return null; }
  @RequestMapping(path = "/x", method = RequestMethod.POST)
  public void x() {}
}
