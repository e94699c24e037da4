// SPDX-License-Identifier: MIT
//! indicatif's ProgressBar beside the C++ peers, timed as tqdm_peer.py times
//! tqdm: the same lap of 10000 updates, inc(1) once per update, the bar
//! reset between laps outside the timing; and reads of position() with the
//! count at half a lap.  The bar draws to indicatif's hidden target.
//!
//!   indicatif-peer --case indicatif/update --min-time 0.2
//!   indicatif-peer --all --min-time 0.0001     # each case once
//!   indicatif-peer --case indicatif/update --calls 100000   # exactly that many calls
//!
//! Prints one JSON object per case, as tqdm_peer.py does.  With --calls it
//! times nothing and only makes the calls, for callgrind to count the
//! instructions; a run with --calls 0 is the baseline to subtract.
//! Built by bench/peers/CMakeLists.txt with Debian's cargo, offline.

use indicatif::{ProgressBar, ProgressDrawTarget};
use std::process::ExitCode;
use std::time::{Duration, Instant};

const LAP: u64 = 10000; // peers::kLap
const CASES: [&str; 2] = ["indicatif/update", "indicatif/read"];

fn hidden_bar() -> ProgressBar {
    ProgressBar::with_draw_target(Some(LAP), ProgressDrawTarget::hidden())
}

/// One lap of the case on its bar; the time of the lap's calls alone, and
/// whether what the bar shows afterwards is right.
fn lap(case: &str, bar: &ProgressBar) -> (Duration, bool) {
    match case {
        "indicatif/update" => {
            bar.reset();
            let start = Instant::now();
            for _ in 0..LAP {
                bar.inc(1);
            }
            let elapsed = start.elapsed();
            (elapsed, bar.position() == LAP)
        }
        _ => {
            let mut sum = 0u64;
            let start = Instant::now();
            for _ in 0..LAP {
                sum = sum.wrapping_add(bar.position());
            }
            let elapsed = start.elapsed();
            (elapsed, sum == LAP * (LAP / 2))
        }
    }
}

/// Both cases' bars, made for every case and every count, so that a run
/// with --calls 0 does the same set-up as any other: the bar updated, and
/// the bar read, at half a lap.
struct Bars {
    updated: ProgressBar,
    read: ProgressBar,
}

impl Bars {
    fn new() -> Bars {
        let bars = Bars {
            updated: hidden_bar(),
            read: hidden_bar(),
        };
        for _ in 0..LAP / 2 {
            bars.read.inc(1);
        }
        bars
    }

    fn of(&self, case: &str) -> &ProgressBar {
        if case == "indicatif/update" {
            &self.updated
        } else {
            &self.read
        }
    }
}

fn run_case(bars: &Bars, case: &str, min_time: f64) -> String {
    let bar = bars.of(case);
    let (mut laps, mut elapsed, mut right) = (0u64, Duration::ZERO, true);
    while laps == 0 || elapsed.as_secs_f64() < min_time {
        let (time, shown) = lap(case, bar);
        elapsed += time;
        right &= shown;
        laps += 1;
    }
    let calls = laps * LAP;
    let error = if right {
        "null".to_string()
    } else {
        format!(
            "\"position {}, not what {} calls leave\"",
            bar.position(),
            case
        )
    };
    format!(
        "{{\"name\": \"{}\", \"ns_per_call\": {}, \"calls\": {}, \"indicatif\": \"{}\", \
         \"rustc\": \"{}\", \"error\": {}}}",
        case,
        elapsed.as_secs_f64() * 1e9 / calls as f64,
        calls,
        env!("VORPA_INDICATIF_VERSION"),
        env!("VORPA_RUSTC_VERSION"),
        error
    )
}

fn usage() -> ExitCode {
    eprintln!(
        "usage: indicatif-peer (--case NAME | --all | --list) [--min-time S] [--calls N]\n\
         cases: {}; N a multiple of {} with one --case",
        CASES.join(", "),
        LAP
    );
    ExitCode::from(2)
}

fn main() -> ExitCode {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let (mut cases, mut min_time, mut calls, mut list) = (Vec::new(), 0.2, None, false);
    let mut i = 0;
    while i < args.len() {
        let value = args.get(i + 1);
        match (args[i].as_str(), value) {
            ("--list", _) => list = true,
            ("--all", _) => cases.extend(CASES.iter().map(|c| c.to_string())),
            ("--case", Some(v)) if CASES.contains(&v.as_str()) => cases.push(v.clone()),
            ("--min-time", Some(v)) => match v.parse() {
                Ok(t) => min_time = t,
                Err(_) => return usage(),
            },
            ("--calls", Some(v)) => match v.parse::<u64>() {
                Ok(n) if n % LAP == 0 => calls = Some(n),
                _ => return usage(),
            },
            _ => return usage(),
        }
        i += if matches!(args[i].as_str(), "--list" | "--all") {
            1
        } else {
            2
        };
    }
    if list {
        println!("{}", CASES.join("\n"));
        return ExitCode::SUCCESS;
    }
    if cases.is_empty() || (calls.is_some() && cases.len() != 1) {
        return usage();
    }
    let bars = Bars::new();
    if let Some(n) = calls {
        for _ in 0..n / LAP {
            lap(&cases[0], bars.of(&cases[0]));
        }
        return ExitCode::SUCCESS;
    }
    let mut failed = false;
    for case in &cases {
        let row = run_case(&bars, case, min_time);
        failed |= !row.ends_with("\"error\": null}");
        println!("{}", row);
    }
    if failed {
        ExitCode::FAILURE
    } else {
        ExitCode::SUCCESS
    }
}
