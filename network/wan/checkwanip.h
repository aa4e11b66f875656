// checkwanip: the current WAN address for the dynamic DNS client, IPv4 or,
// when the client's provider asks for it (INADYN_PROVIDER), IPv6.
#pragma once

// Prints the address and a line end; 0, or -1 when there is none.
int checkwanip_main(int argc, char **argv);
