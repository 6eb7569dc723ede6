#pragma once

namespace bramo::ui
{

// Opens the system's sound settings: with appVolume the per-application
// volumes, else the devices. False when no settings program could start.
bool openSoundSettings (bool appVolume);

// What the user is told when no settings program is installed.
constexpr const char* noSoundSettingsText =
    "Ses ayarlarını açacak bir program bulunamadı. pavucontrol'ü kur (sudo apt install pavucontrol), sonra "
    "tekrar dene.";

} // namespace bramo::ui
