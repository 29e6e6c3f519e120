// Placeholder: kestrane-shot is not built yet.
#include <cstdio>

int main()
{
    std::fputs("kestrane-shot: not built yet\n", stderr);
    return 1;
}
