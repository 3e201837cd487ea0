#pragma once

namespace pellucast::detail {

/// Changes whenever DateFormats::setLocalTimeZone changes the local zone, so that
/// cached formats know to rebuild.
unsigned localZoneGeneration();

} // namespace pellucast::detail
