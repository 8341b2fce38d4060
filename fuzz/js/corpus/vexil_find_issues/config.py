"""Settings."""
API_KEY = "@@SECRET@@"
password = "@@SECRET@@"  # note
DATABASE_URL = "postgres://app:@@SECRET@@@db.prod.acme.io:5432/shop"
