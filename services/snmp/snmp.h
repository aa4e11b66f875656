// The SNMP agent, snmpd: its file /tmp/snmpd.conf is rendered from the
// configuration (render_snmpd_conf) and the agent started on it, or told to
// read it again when it runs.
#pragma once

#include "framework/platform/store/config_view.h"
#include "framework/platform/text/rendered.h"

// The text of /tmp/snmpd.conf.  A value with a control character is left
// out with its line (and reported): a line end would add a directive of its
// own, and snmpd's "extend" and "exec" run commands as root.
Rendered render_snmpd_conf(const ConfigView &config);

// Operations of the service table.
void start_snmp();
void stop_snmp();
void restart_snmp();
