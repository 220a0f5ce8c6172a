// placeholder until this unit is written
#include <stdexcept>
#include "norix_codec.h"
namespace tavik::norix {
int Encode(Inputter&, Outputter&, ActionHandler&, int) { throw std::logic_error("Encode: not yet written"); }
}  // namespace tavik::norix
