// placeholder until this unit is written
#include <stdexcept>
#include "norix_codec.h"
namespace tavik::norix {
int Decode(Inputter&, Outputter&, ActionHandler&) { throw std::logic_error("Decode: not yet written"); }
}  // namespace tavik::norix
