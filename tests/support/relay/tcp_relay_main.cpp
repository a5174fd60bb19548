// The test's TCP relay (support/tcp_relay.h) as a program, for the scripts that run a service
// end to end:  tcp-relay HOST PORT
// Prints "<relay port> <signal port>" on one line once it listens, then reads one command a line
// from its standard input: "freeze" or "thaw", each answered "ok" once applied. It ends, and the
// relay with it, when its input closes.
#include <iostream>
#include <string>

#include "support/tcp_relay.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tcp-relay HOST PORT" << std::endl;
    return 2;
  }
  try {
    testsupport::TcpRelay relay(argv[1], std::stoi(argv[2]));
    std::cout << relay.port() << " " << relay.signalPort() << std::endl;
    for (std::string command; std::getline(std::cin, command);) {
      if (command == "freeze") relay.freeze();
      else if (command == "thaw") relay.thaw();
      else {
        std::cerr << "tcp-relay: unknown command " << command << std::endl;
        continue;
      }
      std::cout << "ok" << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << "tcp-relay: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
