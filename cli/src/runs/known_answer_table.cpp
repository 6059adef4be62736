// SPDX-License-Identifier: Apache-2.0
#include <limits>

#include "runs/known_answer.h"

namespace velnor::cli {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Each entry: the order; the XXH3 digests of the factors, the pivots and the solution; the run
// details (operation count, largest element, residual max, solution max, normalised residual,
// zero-pivot indicator, first zero pivot); the precision. Computed with the plain loops (the
// reference kernel set, classic solver) by cli_known_answer_test, which prints an order's entry
// in this form when it differs, and checked there on x86-64 and on aarch64 under emulation;
// every other kernel set and the blocked solver give the same bits. 256, 512, 1024 and 2048 are
// singular (the generator's period of 16,384 repeats their columns), 1 is 0/0 in its residual.
const KnownAnswer kAnswers[] = {
    {1,
     {0xd8204503cb8f1c28,
      0x48b2c92616fc193d,
      0x620bae6765497e01,
      {0x1.5555555555555p+1, 0x0p+0, 0x0p+0, 0x1p+0, kNan, 0, -1},
      0x1p-52}},
    {50,
     {0x5ea14941a3ba6d21,
      0x37515c9b85b49bbd,
      0x798ca19522caecad,
      {0x1.590d555555555p+16, 0x1.fef4p+0, 0x1.78p-46, 0x1.000000000006p+0, 0x1.e2441dbc0b43ep-1, 0,
       -1},
      0x1p-52}},
    {100,
     {0x98ab9194eff99a4c,
      0x14f125f53cc4f1f3,
      0xf35a72ed5ebf79f8,
      {0x1.4f49555555555p+19, 0x1.ffa4p+0, 0x1.1d8p-44, 0x1.0000000000068p+0, 0x1.6db259e33107p+0,
       0, -1},
      0x1p-52}},
    {200,
     {0x2f1b19ed47834e06,
      0x34666219fea3f874,
      0x13e85c443eada388,
      {0x1.4a67555555555p+22, 0x1.fff4p+0, 0x1.59p-42, 0x1.0000000000342p+0, 0x1.b9a3f3714de78p+1,
       0, -1},
      0x1p-52}},
    {256,
     {0x99883733a956ae42,
      0x62f5c363154b6785,
      0x3b79664cbe040c9d,
      {0x1.5955555555555p+23, 0x1.fff4p+0, kNan, kNan, kNan, 255, 73},
      0x1p-52}},
    {500,
     {0xf1794092c9a9b325,
      0xfe8e1db82e5e1007,
      0x23874c92dadcfd7f,
      {0x1.3fcc7d5555555p+26, 0x1.fff4p+0, 0x1.42fp-40, 0x1.00000000006e4p+0, 0x1.4ab7e113e18ecp+2,
       0, -1},
      0x1p-52}},
    {512,
     {0xc0f462ffac75e7db,
      0x03d08171a7ddbfe4,
      0x3f669ecd9b4d0395,
      {0x1.5755555555555p+26, 0x1.fff4p+0, kNan, kNan, kNan, 511, 39},
      0x1p-52}},
    {1000,
     {0x123eda7f520f618a,
      0x6ac3f44f5d98c84e,
      0x6b2edd9dfa3ecf5b,
      {0x1.3ed8595555555p+29, 0x1.fff4p+0, 0x1.3b84p-38, 0x1.0000000000e5cp+0, 0x1.431e19df9c28p+3,
       0, -1},
      0x1p-52}},
    {1024,
     {0x18794b6ae05ef4e3,
      0x38d64f3b76b51ae1,
      0xc7e7301519fc9c9c,
      {0x1.5655555555555p+29, 0x1.fff4p+0, kNan, kNan, kNan, 1023, 16},
      0x1p-52}},
    {1500,
     {0x533e7b7086b0e9b3,
      0x9fd447cb95864bf8,
      0xb37b5de8e34ada98,
      {0x1.0cc1e14p+31, 0x1.fff4p+0, 0x1.442cp-37, 0x1.0000000005a7cp+0, 0x1.baa4a838bf467p+3, 0,
       -1},
      0x1p-52}},
    {1800,
     {0x9224c050cbc0f8e0,
      0xe39f3864a375b420,
      0xfe28d89499ad21df,
      {0x1.d04219p+31, 0x1.fff4p+0, 0x1.c596p-37, 0x1.0000000003cf6p+0, 0x1.021049d25aeep+4, 0, -1},
      0x1p-52}},
    {2048,
     {0x3e995dae869bfac9,
      0x96602c18b9258118,
      0x464f704a1cff28dc,
      {0x1.55d5555555555p+32, 0x1.fff4p+0, kNan, kNan, kNan, 2047, 9},
      0x1p-52}},
    {2500,
     {0x57a9e787efcbd3a8,
      0x6ff1e4199732818c,
      0x3ee457c06c633e68,
      {0x1.36d03a2555555p+33, 0x1.fff4p+0, 0x1.0222p-35, 0x1.000000000abe3p+0, 0x1.a6f6a979426f5p+4,
       0, -1},
      0x1p-52}},
    {3500,
     {0xc3c077c67de952c3,
      0xd0767a47cc3efb1f,
      0x54445cf24f02ef9f,
      {0x1.aa4a393d55555p+34, 0x1.fff4p+0, 0x1.9d5ec8p-35, 0x1.0000000004a13p+0,
       0x1.e3ce3a7433be7p+4, 0, -1},
      0x1p-52}},
};

}  // namespace

std::span<const KnownAnswer> known_answers() { return kAnswers; }

}  // namespace velnor::cli
