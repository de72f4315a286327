// What tests against a hostile peer allow a request that ends at its byte
// budget to have cost the peer. Tests only.
#pragma once

#include <cstdint>

#include "support/http/http.hpp"

namespace ondri::testing {

// The most a hostile server can have handed over when a request with this
// body cap ends at its budget: the budget, what one go of the client's reads
// and its receive buffer can hold past it (at most about half the budget;
// measured under a third), and what the server's end of the loopback
// connection held when the client went.
inline std::uint64_t most_sent_within(std::uint64_t body_cap) {
  return 2 * http::wire_budget(body_cap) + (4u << 20);
}

}  // namespace ondri::testing
