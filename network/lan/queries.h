// Small answers for shell scripts about addresses, interfaces and GPIO pins:
// `service <name> main <arguments>`.  Each writes its answer to standard
// output and its usage to standard error.
#pragma once

int ipfmt_main(int argc, char **argv);
int getmask_main(int argc, char **argv);
int getipmask_main(int argc, char **argv);
int getbridge_main(int argc, char **argv);
int get_wanface_main(int argc, char **argv);
int get_wanip_main(int argc, char **argv);
int gpio_main(int argc, char **argv);
