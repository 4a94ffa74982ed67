// The review windows of the two registers, opened by the panel's review tiles.
// The review windows come next: until they are built these two show nothing.
#pragma once

namespace rukal {

// COMPRA33(): the purchase review window (not built yet: shows nothing).
inline void COMPRA33() {}

// VENTA33(): the sales review window (not built yet: shows nothing).
inline void VENTA33() {}

}  // namespace rukal
