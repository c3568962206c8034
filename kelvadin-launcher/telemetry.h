// Usage events: the sender every area calls, and the start-up report.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Posts one usage event {"type", "game", "msg", and the extra's members} from
// a task of its own and returns at once. Failures are not reported, and
// events are not queued, retried or stored.
void sendEventRich(const std::string &type, const std::string &game, const std::string &msg,
                   const nlohmann::json &extra = nlohmann::json::object());

// How many of those tasks are still running: they may still write the
// device's file into the config folder.
int eventsInFlight();

// The start-up events: "open", "specs" with the host facts, and "install"
// once per config folder ("installed.flag").
void reportStartup();
