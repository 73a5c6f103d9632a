/*
 * Loads and saves an instance's flags through whichever of the three stores a PresetLocation
 * names. Loading checks that the preset can be read before the plug-in is asked for an instance,
 * and every failure becomes a HostError. Saving writes through the plug-in, then loads the same
 * preset into a second instance and compares the flags, so it depends on the load path being
 * strict about what it accepts.
 */
#include "presets/preset_store.h"

#include <sys/stat.h>

#include <cerrno>

#include "cli/host_error.h"
#include "files/output_file.h"
#include "platform/posix/atomic_file.h"
#include "presets/preset_tree_file.h"
#include "presets/profile_section.h"
#include "presets/registry_key.h"

namespace polflip::host {

namespace {

using Store = PresetLocation::Store;

// Takes ownership of what the plug-in created. Both the result and the pointer are checked, so an
// Instance made here is never empty; `where` names the file or key in the error.
Instance Adopt(const PluginLibrary& library, int32_t result, EffectInstance* created, const std::string& where) {
    if (result != 1 || !created) throw HostError(where + ": the plug-in could not create an instance");
    return Instance(library, created);
}

}  // namespace

std::string Describe(const PresetLocation& preset) {
    switch (preset.store) {
        case Store::Profile: return "profile file " + preset.file + ", section " + preset.section;
        case Store::Registry: return "registry key " + preset.key + ", subkey " + preset.section;
        case Store::Tree: return "preset tree " + preset.file + ", element " + preset.element;
        case Store::None: break;
    }
    return "no preset";
}

Instance LoadPresetInstance(const PluginLibrary& library, const PresetLocation& preset) {
    EffectInstance* created = nullptr;
    switch (preset.store) {
        case Store::Profile: {
            // The plug-in loads clear flags from a file that is not there; a user means a file.
            struct stat info {};
            // stat follows symbolic links, so a link to a regular file is accepted.
            if (stat(preset.file.c_str(), &info) != 0)
                throw HostError(SystemMessage(preset.file, "cannot read", errno));
            // Tested ahead of the regular-file check, which would also refuse a folder but with a
            // less exact message.
            if (S_ISDIR(info.st_mode)) throw HostError(SystemMessage(preset.file, "cannot read", EISDIR));
            // A FIFO or device is no profile, and reading one would wait for ever or not end.
            if (!S_ISREG(info.st_mode)) throw HostError(preset.file + ": not a regular file, so not read as a profile");
            // A name that no save could have written would load some other section.
            if (const std::string problem = ProfileSectionNameProblem(preset.section, "cannot name a saved preset");
                !problem.empty())
                throw HostError(preset.file + ": " + problem, kExitUsage);
            if (const std::string problem = ProfileSectionProblem(preset.file, preset.section); !problem.empty())
                throw HostError(preset.file + ": " + problem);
            // The null third argument means no registry key; the registry case below passes a null
            // file name and an open key instead.
            const int32_t result = library.Initialize(preset.file.c_str(), preset.section.c_str(), nullptr, &created);
            return Adopt(library, result, created, preset.file);
        }
        case Store::Registry: {
            // `key` stays in scope until the instance has been made, since Initialize works on the
            // handle it holds.
            RegistryKey key = RegistryKey::Open(library, preset.key);
            key.RequireSubkey(preset.section);
            const int32_t result = library.Initialize(nullptr, preset.section.c_str(), key.get(), &created);
            return Adopt(library, result, created, preset.key);
        }
        case Store::Tree: {
            // Find returns a pointer into the tree, so `tree` has to live until InitializeXml has
            // read the element.
            PresetTreeFile tree = PresetTreeFile::Read(library, preset.file);
            const int32_t result = library.InitializeXml(tree.Find(preset.element), &created);
            return Adopt(library, result, created, preset.file);
        }
        case Store::None: break;
    }
    // Reached for Store::None, where there is nothing to load from.
    throw HostError("no preset given", kExitUsage);
}

void SavePresetInstance(const PluginLibrary& library, const PresetLocation& preset, const Instance& instance) {
    switch (preset.store) {
        case Store::Profile:
            // Refused before anything is written: what is reported saved must be what a reload finds.
            if (const std::string problem = ProfileSectionNameProblem(preset.section, "cannot be saved");
                !problem.empty())
                throw HostError(preset.file + ": " + problem, kExitUsage);
            // The result is not looked at here; the read-back at the end decides whether the save
            // worked.
            library.SavePreset(preset.file.c_str(), preset.section.c_str(), nullptr, instance.get());
            break;
        case Store::Registry: {
            RegistryKey key = RegistryKey::Create(library, preset.key);
            if (library.SavePreset(nullptr, preset.section.c_str(), key.get(), instance.get()) != 1) {
                // WhyCannotWrite may give an empty string, in which case the message ends at the
                // subkey name.
                const std::string cause = WhyCannotWrite(RegistryStoreFile());
                throw HostError(preset.key + ": cannot create or open the subkey " + preset.section +
                                (cause.empty() ? "" : ": " + cause));
            }
            break;
        }
        case Store::Tree: {
            // Read, edited and replaced under the lock beside the file, so that saves into the
            // same file from several processes at once each keep the others'.
            std::string target;
            // Resolving links gives a save through a link and a save through the real name the
            // same target, and so the same lock. If that fails, the name is used as given.
            if (!platform::FollowLinks(preset.file, target)) target = preset.file;
            // Held to the end of this case, so it covers the read, the edit and the write.
            const platform::FileLock lock = platform::LockBeside(target);
            if (!lock.valid())
                throw HostError(
                    SystemMessage(platform::DirectoryOf(target), "cannot create a file in this folder", errno));
            // Read only once the lock is held. Bytes read earlier could be replaced by another
            // saver, and Write, which compares the file with the bytes read, would then refuse to
            // save.
            PresetTreeFile tree = PresetTreeFile::ReadOrCreate(library, preset.file);
            // Changes only the tree in memory, so a failure here leaves the file as it was.
            if (library.SavePresetXml(tree.FindOrCreate(preset.element), instance.get()) != 1)
                throw HostError(preset.file + ": the plug-in could not save into the element " + preset.element);
            // Edits only the parts of the file that the save changed, and writes nothing when the
            // element already held these values.
            tree.Write(preset.file);
            break;
        }
        case Store::None: throw HostError("no preset given", kExitUsage);
    }
    // The stores report no failed write: read the preset back.
    const std::string storeFile = preset.store == Store::Registry ? RegistryStoreFile() : preset.file;
    // Taken from the caller's instance, which the read-back does not touch.
    const Flags want = FlagsOf(*instance.get());
    Flags got;
    try {
        const Instance loaded = LoadPresetInstance(library, preset);
        got = FlagsOf(*loaded.get());
    } catch (const HostError& error) {
        // A failed reload is often only the result of a failed write: a new profile in a folder
        // that cannot be written to would be reported as a missing file. The reason for the failed
        // write is therefore preferred, and the load error is used when none is found.
        const std::string cause = WhyCannotWrite(storeFile);
        throw HostError(Describe(preset) + ": the preset was not saved: " + (cause.empty() ? error.what() : cause));
    }
    // The preset can load and still hold old flags. If left was saved on but the store kept an
    // earlier off, the message shows both pairs.
    if (want.left != got.left || want.right != got.right) {
        const std::string cause = WhyCannotWrite(storeFile);
        throw HostError(Describe(preset) + ": the preset was not saved: " +
                        (cause.empty() ? std::string("the store did not keep the flags") : cause) + " (saved left " +
                        (want.left ? "on" : "off") + ", right " + (want.right ? "on" : "off") + "; loaded back left " +
                        (got.left ? "on" : "off") + ", right " + (got.right ? "on" : "off") + ")");
    }
}

}  // namespace polflip::host
