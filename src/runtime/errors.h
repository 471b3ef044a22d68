// The run-time errors the program can stop with, and every place a check can stop it, as the
// README's tables list them. A place is the routine and the step within it.
#pragma once

#include "runtime/run_error.h"

namespace runtime {

// Error numbers.
inline constexpr int WriteFault = 101;            // writing to the console failed
inline constexpr int InvalidNumericFormat = 106;  // a typed number that is malformed or too large
inline constexpr int DivisionByZero = 200;        // every price below 0.5: no share
inline constexpr int FloatingPointError = 207;    // a price too large to round into 32 bits

namespace Routine {
inline constexpr std::uint16_t ProgramFlow = 1;
inline constexpr std::uint16_t AddProduct = 2;
inline constexpr std::uint16_t DrawPriceChart = 3;
inline constexpr std::uint16_t ComputeSliceAngles = 4;
}  // namespace Routine

// Where each check stands.
namespace ErrorAt {
inline constexpr ErrorPlace Reply = {Routine::ProgramFlow, 4};
inline constexpr ErrorPlace TableFullLine = {Routine::AddProduct, 1};
inline constexpr ErrorPlace NamePrompt = {Routine::AddProduct, 3};
inline constexpr ErrorPlace Name = {Routine::AddProduct, 4};
inline constexpr ErrorPlace QuantityPrompt = {Routine::AddProduct, 5};
inline constexpr ErrorPlace Quantity = {Routine::AddProduct, 6};
inline constexpr ErrorPlace PricePrompt = {Routine::AddProduct, 7};
inline constexpr ErrorPlace Price = {Routine::AddProduct, 8};
inline constexpr ErrorPlace AddAnotherQuestion = {Routine::AddProduct, 9};
inline constexpr ErrorPlace DriverMissingLine = {Routine::DrawPriceChart, 2};
inline constexpr ErrorPlace RoundingPrices = {Routine::ComputeSliceAngles, 2};
inline constexpr ErrorPlace DividingBySum = {Routine::ComputeSliceAngles, 6};
}  // namespace ErrorAt

}  // namespace runtime
