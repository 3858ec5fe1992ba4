#pragma once
// The stored values of a statement's current row as one byte string. Two rows
// with equal fingerprints hold the same values of the same storage classes,
// so whatever is read from one would be read from the other: what a reader
// made of a row can be kept for as long as the row's fingerprint is unchanged.

#include <string>

#include "storage/engine/database.hpp"

namespace brindlemoor::storage {

// Appends the fingerprint of every column of the current row to `out`.
void append_row_fingerprint(const Statement& row, std::string& out);

}  // namespace brindlemoor::storage
