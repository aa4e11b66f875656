// Bonded interfaces from "bondings", with the bonding module's options.
#pragma once

void start_bonding();
void stop_bonding();
