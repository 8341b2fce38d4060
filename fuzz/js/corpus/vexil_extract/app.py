"""The shop's API."""
from fastapi import APIRouter, Depends
from .deps import (get_user,
    get_db as db)
router = APIRouter(prefix="/orders", dependencies=[Depends(get_user)])

@router.get("/{order_id}")
async def read_order(order_id: int, user: CurrentUser):
    """Reads one order."""
    return requests.get(f"{BASE}/orders/{order_id}")

urlpatterns = [path("orders/<int:pk>/", views.detail), re_path(r"^x/(?P<slug>[-\w]+)/$", v), path("api/", include("a.urls"))]
