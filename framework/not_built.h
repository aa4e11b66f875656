#pragma once

// Says that an operation is not written yet: "<service>: <operation> is not
// built yet" on standard error and in the log.  Called by the stand-ins of
// not_built.cpp only.
void not_built(const char *service, const char *operation);
