// SPDX-License-Identifier: Apache-2.0
// Preloaded into a program under test (LD_PRELOAD), this makes thread creation fail as a limit
// on processes does: the first VELNOR_TEST_THREAD_STARTS threads start (none when it is unset),
// every later pthread_create returns EAGAIN.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> starts_left{-1};  // -1: not read yet

long allowed_starts() {
  const char* text = std::getenv("VELNOR_TEST_THREAD_STARTS");
  return text == nullptr ? 0 : std::strtol(text, nullptr, 10);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  long expected = -1;
  starts_left.compare_exchange_strong(expected, allowed_starts());
  if (starts_left.fetch_sub(1) <= 0) return EAGAIN;
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attributes, start, argument);
}
