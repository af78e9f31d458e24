#pragma once

class JobQueue;
class SettingsStore;

// What every tool screen is built with: the app's one job queue and the settings store.
struct ScreenContext {
    JobQueue& queue;
    SettingsStore& settings;
};
