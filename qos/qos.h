// Traffic shaping for the rest of the program: service qos, which builds the
// queue tree and the marking chains (the firewall build ends with it and its
// teardown begins with the stop), and the command get_nfmark.  See
// qos/README.md.
#pragma once

void start_qos();
void stop_qos();
// get_nfmark <service> <number>: the mark of a marking service, for scripts.
int get_nfmark_main(int argc, char **argv);
