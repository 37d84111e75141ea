#include <iostream>

int main(int argc, char** argv) {
  std::cout << "brellow\n";
  return 0;
}
