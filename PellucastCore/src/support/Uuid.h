#pragma once

#include <string>

namespace pellucast::detail {

/// A random (version 4) UUID in its canonical upper-case text form.
std::string randomUuid();

} // namespace pellucast::detail
