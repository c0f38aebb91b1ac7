// The engine object: a program's password list, raw keys and write-sync
// switch, handed to the tables and queries opened through it.
#include <algorithm>

#include "platform/paradox/format.h"
#include "platform/paradox/paradox.h"

namespace paradox {

const Engine& Engine::Default() {
  static const Engine engine{};
  return engine;
}

void Engine::AddPassword(std::string_view password) {
  std::lock_guard<std::mutex> lock(mutex_);
  passwords_.emplace_back(password);
}

void Engine::RemovePassword(std::string_view password) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(passwords_, std::string(password));
}

void Engine::RemoveAllPasswords() {
  std::lock_guard<std::mutex> lock(mutex_);
  passwords_.clear();
  keys_.clear();
}

void Engine::AddKey(std::uint32_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.push_back(key);
}

bool Engine::KeyRegistered(std::uint32_t key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return true;
  return std::any_of(passwords_.begin(), passwords_.end(),
                     [&](const std::string& p) { return detail::PasswordChecksum(p) == key; });
}

}  // namespace paradox
