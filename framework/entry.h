// Entry points of the one executable; main() picks one by the name it was
// run under.
#pragma once

int service_main(int argc, char **argv);   // service <name> <verb> [args] [-f] | shutdown
int nvram_cmd_main(int argc, char **argv); // nvram get|set|unset|show|commit
