#include "platform/net/loopback_listener.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace brindlemoor::platform {
namespace {

sockaddr_in local_address(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  EXPECT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
  return address;
}

TEST(LoopbackListener, ListensOnLoopbackAtTheChosenPortAndAcceptsAClient) {
  auto first = bind_loopback_listener();
  auto second = bind_loopback_listener();
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(first->port, 0);
  EXPECT_NE(first->port, second->port);
  const auto bound = local_address(first->socket.get());
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(bound.sin_port), first->port);
  // A child started later must not inherit it.
  EXPECT_TRUE(::fcntl(first->socket.get(), F_GETFD) & FD_CLOEXEC);

  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in target = bound;
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
  UniqueFd accepted(::accept4(first->socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_TRUE(accepted.valid());
}

}  // namespace
}  // namespace brindlemoor::platform
