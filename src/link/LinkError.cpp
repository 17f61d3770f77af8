/*
 * Gives each SocketError its display text from the number, and keeps the number.
 */
#include "link/LinkError.h"

#include "link/ErrorNumbers.h"

namespace pinwell::link {

SocketError::SocketError(int number) : LinkError(SocketErrorText(number)), number_(number) {}

}  // namespace pinwell::link
