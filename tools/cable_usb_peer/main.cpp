// The peer's work lives in peer.cpp: the service headers declare the
// namespace "main", which cannot share a file with the function main.
int run_peer (int argc, char** argv);

int main (int argc, char** argv)
{
    return run_peer (argc, argv);
}
