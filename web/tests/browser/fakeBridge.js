// Stands in for the native shell inside the page: the desktop marker, the message handler,
// and answers through window.__ondri_receive exactly as the shell sends them.
// The scenario comes from window.__FAKE_SCENARIO__ (set by the test before this script runs);
// every successful answer goes through window.__fakeAnswerGiven, the test's check of its shape.
(() => {
  const scenario = window.__FAKE_SCENARIO__ || {};
  if (scenario.browserMode) return;

  // A test that names a restore point by its time gives the clock.
  const now = scenario.now ?? Math.floor(Date.now() / 1000);
  const retail = "/games/World of Warcraft/_retail_";
  const classic = "/games/World of Warcraft/_classic_era_";
  const installations = [
    { gamePath: retail, version: "11.1.5.60822", type: "retail" },
    { gamePath: classic, version: "1.15.7.60000", type: "classicEra" },
  ];
  const calls = [];
  const character = (characterName) => ({
    characterName,
    profilePath: `${retail}/WTF/Account/x/${characterName}`,
    savedVariablesPath: null,
    layoutFileCount: 3,
  });
  const cloneJob = {
    jobId: "clone-1-1",
    gamePath: retail,
    source: { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Hero" },
    target: { accountName: "ANA#1", realmName: "Silvermoon", characterName: "Twink" },
    state: "running",
    phase: "backingUp",
    progressPercent: 37,
    processedBytes: 1_572_864,
    totalBytes: 4_194_304,
    startedAtUnix: String(now - 5),
    finishedAtUnix: null,
    result: null,
    errorMessage: null,
    cancelRequested: false,
  };
  window.__fakeCalls = calls;

  const answers = {
    "store.get": (args) =>
      args.key === "wowInstallationState"
        ? {
            installations,
            selectedGamePath: retail,
            lastDetectedAt: new Date().toISOString(),
            selectedAccountName: null,
            selectedRealmName: null,
            selectedCharacterName: null,
          }
        : null,
    "store.set": () => null,
    "store.save": () => null,
    "window.minimize": () => null,
    "window.toggle_maximize": () => null,
    "window.close": () => null,
    "window.start_dragging": () => null,
    "app.version": () => "1.6.0",
    list_running_wow_clients: () => (scenario.gameRunning ? ["Wow.exe"] : []),
    list_wow_backups: () => [
      {
        backupPath: `${retail}/Backups/ondri-backup-${now - 7200}-full.zip`,
        fileName: `ondri-backup-${now - 7200}-full.zip`,
        createdAtUnix: String(now - 7200),
        sizeBytes: 48_234_112,
        includes: ["Interface", "WTF"],
        fileCount: 1840,
        reason: null,
        addons: ["Details"],
        gameSettingsFileCount: 4,
        characterCount: 2,
        restoresFiles: scenario.restoresFiles ?? false,
      },
    ],
    list_wow_backup_jobs: () => [
      {
        jobId: "backup-1-1",
        gamePath: retail,
        scope: "Full",
        state: "completed",
        startedAtUnix: String(now - 60),
        finishedAtUnix: String(now - 30),
        result: {
          backupPath: `${retail}/Backups/ondri-backup-${now - 60}-full.zip`,
          fileName: `ondri-backup-${now - 60}-full.zip`,
          createdAtUnix: String(now - 60),
          sizeBytes: 52_428_800,
          includedPaths: ["WTF", "Interface"],
        },
        errorMessage: null,
        progressPercent: 100,
        processedBytes: 52_428_800,
        totalBytes: 52_428_800,
        outputSizeBytes: 52_428_800,
      },
    ],
    list_wow_export_jobs: () =>
      scenario.noJobs
        ? []
        : [
            {
              jobId: "export-1-1",
              gamePath: retail,
              state: "running",
              progressPercent: scenario.exportPercent ?? 42,
              startedAtUnix: String(now - 20),
              finishedAtUnix: null,
              result: null,
              errorMessage: null,
              cancelRequested: false,
            },
          ],
    cancel_wow_export_job: () => ({
      jobId: "export-1-1",
      gamePath: retail,
      state: "running",
      progressPercent: 42,
      startedAtUnix: String(now - 20),
      finishedAtUnix: null,
      result: null,
      errorMessage: null,
      cancelRequested: true,
    }),
    estimate_wow_export_size: () => ({
      totalBytes: 1_887_436,
      addonBytes: 0,
      savedVariablesBytes: 1_572_864,
      settingsBytes: 314_572,
      fileCount: 23,
    }),
    start_wow_export_profile: () =>
      scenario.exportStartFails
        ? {
            __reject: {
              code: "exportFailed",
              message: "Creating export failed: No space left on device (os error 28)",
            },
          }
        : {
            jobId: "export-1-2",
            gamePath: retail,
            state: "running",
            progressPercent: 0,
            startedAtUnix: String(now),
            finishedAtUnix: null,
            result: null,
            errorMessage: null,
            cancelRequested: false,
          },
    list_wow_exports: () => [],
    list_ondri_import_jobs: () => [],
    list_character_clone_jobs: () => (scenario.cloneRunning ? [cloneJob] : []),
    cancel_character_clone_job: () => ({ ...cloneJob, cancelRequested: true }),
    plan_character_clone: (args) => {
      const { source, target } = args.request;
      const crosses = source.accountName !== target.accountName;
      return {
        availableCategories: crosses
          ? ["layout", "chat", "keybindings"]
          : ["layout", "keybindings", "macros", "chat", "gameSettings", "enabledAddons"],
        characterFiles: 14,
        characterBytes: 48_211,
        accountFiles: crosses && args.request.includeAccountSettings ? 22 : 0,
        accountBytes: crosses && args.request.includeAccountSettings ? 1_204_511 : 0,
        crossesAccounts: crosses,
        overwrittenFiles: 9,
        profileKeyFiles: crosses && !args.request.includeAccountSettings ? 0 : 11,
        profilesStayBehind: crosses && !args.request.includeAccountSettings,
        layoutFiles: 1,
      };
    },
    scan_wow_addons: () => [
      {
        name: "Details! Damage Meter",
        version: "11.1.5",
        author: "Terciob",
        dependencies: [],
        directoryName: "Details",
        tocPath: `${retail}/Interface/AddOns/Details/Details.toc`,
        wagoId: null,
        curseProjectId: 61284,
      },
    ],
    scan_wow_wtf: (args) =>
      scenario.wtfFails && args.gamePath === retail
        ? {
            __reject: {
              code: "wtfDirectoryMissing",
              message: `Missing WTF directory at ${retail}/WTF`,
            },
          }
        : {
            wtfPath: `${args.gamePath}/WTF`,
            savedVariables: {
              globalFiles: [],
              accountFiles: [],
              characterFiles: [],
              totalFileCount: 0,
              totalSizeBytes: 0,
            },
            characterProfiles: scenario.characters
              ? {
                  accounts: [
                    {
                      accountName: "ANA#1",
                      realms: [
                        {
                          realmName: "Silvermoon",
                          characters: [character("Hero"), character("Twink")],
                        },
                      ],
                    },
                    {
                      accountName: "BOB#2",
                      realms: [{ realmName: "Argent Dawn", characters: [character("Far")] }],
                    },
                  ],
                  totalCharacterCount: 3,
                }
              : { accounts: [], totalCharacterCount: 0 },
            layoutData: { rootFiles: [], characterFiles: [], totalFileCount: 0, totalSizeBytes: 0 },
          },
  };

  window.__ONDRI_IPC__ = {
    postMessage(text) {
      const { id, cmd, args } = JSON.parse(text);
      calls.push({ cmd, args });
      // A scenario may answer a command with a fixed value of its own.
      const fixed =
        scenario.answers && cmd in scenario.answers ? () => scenario.answers[cmd] : null;
      const answer = fixed || answers[cmd];
      setTimeout(async () => {
        let reply;
        if (!answer) reply = { id, ok: false, error: `Command ${cmd} not found` };
        else {
          const value = answer(args || {});
          if (value && value.__reject) reply = { id, ok: false, error: value.__reject };
          else {
            // The test checks the answer against the contract before the page is given it.
            await window.__fakeAnswerGiven(cmd, JSON.stringify(value) ?? "null");
            reply = { id, ok: true, value };
          }
        }
        window.__ondri_receive(JSON.stringify(reply));
      }, 5);
    },
  };
  window.__ONDRI_DESKTOP__ = true;
})();
