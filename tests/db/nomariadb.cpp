// A library named like the database client library that offers none of its
// calls: what the client finds when the real one is missing or broken.
extern "C" int mw_not_the_client_library()
{
    return 0;
}
