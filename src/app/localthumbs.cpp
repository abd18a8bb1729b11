// Local thumbnails. None are made yet, so there is nothing to ask for or forget.
#include "app/app.hpp"

namespace fernquill {

void app::ensureLocalThumbs(const std::vector<std::string>&) {}

void app::forgetThumbs(const std::vector<std::string>&) {}

}  // namespace fernquill
