// Linked into test programs whose registry runs LAN searches (background
// rounds, the search on a network-kind change): the program moves into a
// private network namespace, so the broadcast stays inside it.
#include "netns/NetNs.h"

BRINDLE_PRIVATE_NETNS();
