# The app bundle: the build tree and every install prefix (app/CMakeLists.txt installs it) hold bin/vu-app
# and share/vu-app/, whose bundle.json names the app and, for a build that publishes updates, its update
# feed and signing key.

set(VU_UPDATE_FEED "" CACHE STRING "The https address of the update feed, written into bundle.json")
set(VU_UPDATE_PUBLIC_KEY "" CACHE STRING "The Ed25519 public key (base64) update archives are signed with")
set(VU_UPDATE_REMINDER_SECONDS "" CACHE STRING "Seconds between reminders of a waiting update (at least 3600)")

set(vu_bundle_fields "\"identifier\": \"com.mollwick.vu-drem\",\n  \"displayName\": \"Vu\",\n  \"version\": \"${PROJECT_VERSION}\"")
if(VU_UPDATE_FEED)
  string(APPEND vu_bundle_fields ",\n  \"updateFeed\": \"${VU_UPDATE_FEED}\"")
endif()
if(VU_UPDATE_PUBLIC_KEY)
  string(APPEND vu_bundle_fields ",\n  \"updatePublicKey\": \"${VU_UPDATE_PUBLIC_KEY}\"")
endif()
if(VU_UPDATE_REMINDER_SECONDS)
  string(APPEND vu_bundle_fields ",\n  \"updateReminderSeconds\": ${VU_UPDATE_REMINDER_SECONDS}")
endif()
file(CONFIGURE OUTPUT "${VU_SHARE_DIR}/bundle.json" CONTENT "{\n  ${vu_bundle_fields}\n}\n")
