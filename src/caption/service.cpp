#include "caption/service.hpp"

namespace caption {

// No worker is ever started in this build, so there is nothing to stop.
void Service::Close() {}

}  // namespace caption
