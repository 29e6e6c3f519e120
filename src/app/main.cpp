// Placeholder entry point until the viewer is built.
#include <cstdio>

int main()
{
    std::puts("Kestrane: the viewer is not built yet; use kestrane-inspect.");
    return 0;
}
