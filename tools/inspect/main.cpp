// Placeholder: kestrane-inspect is not built yet.
#include <cstdio>

int main()
{
    std::puts("{\"files\": []}");
    return 0;
}
