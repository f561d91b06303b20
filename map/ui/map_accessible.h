#pragma once
// The locker map for screen readers: each map page is a list whose items are its lockers,
// each named as it reads ("Шкафчик 21, занят, низкий заряд").

// Installs the accessibility factory for the map pages; once per program, any time before a
// screen reader asks.
void InstallMapAccessibility();
