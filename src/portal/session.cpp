#include "portal/session.hpp"

namespace portal {

void Session::Close() { closed_ = true; }

}  // namespace portal
