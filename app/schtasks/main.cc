#include <cstdio>

int main() {
  std::fputs("schtasks: not available yet\n", stderr);
  return 1;
}
