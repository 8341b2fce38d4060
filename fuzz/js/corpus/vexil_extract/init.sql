-- schema
create table public.orders (id int);
alter table orders enable row level security;
create policy "p" on orders for insert to anon with check (true);
/* block */ drop table if exists old;
