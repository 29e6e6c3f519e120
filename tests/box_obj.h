// A closed box as OBJ text, for the tests that open a model file of a chosen size.
#pragma once

#include <sstream>
#include <string>

// A box of the given half size around (0, 0, 0): eight corners and six quads.
inline std::string boxObj(double half)
{
    std::ostringstream s;
    for (int corner = 0; corner < 8; ++corner)
        s << "v " << ((corner & 1) ? half : -half) << ' ' << ((corner & 2) ? half : -half) << ' '
          << ((corner & 4) ? half : -half) << '\n';
    s << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    return s.str();
}
