// SHA-256 digests as lower-case hexadecimal text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace core {

std::string sha256_hex(std::string_view bytes);

// A digest fed in pieces, for bodies that arrive in chunks.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // The digest of everything fed so far; feeding may go on afterwards.
  std::string hex() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace core
