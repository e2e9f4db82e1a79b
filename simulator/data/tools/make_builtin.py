#!/usr/bin/env python3
"""Writes cases/builtin.json, the built-in reformer case.

Every number is illustrative. Sources, in general terms:
- ideal-gas heat capacities: cubic polynomials in the style of the standard
  property-data compilations for the representative pure compounds, extended
  to heavier lumps with a methylene group increment (group additivity);
- formation enthalpies and Gibbs energies at 298.15 K: values in the style of
  the standard ideal-gas thermochemical tables for representative compounds; a
  lump of isomers takes the mean of their enthalpies and the Gibbs energy of
  its members in their equilibrium distribution, -RT ln sum exp(-G_i/RT);
  heavier lumps are extended by methylene increments (-20.6, +8.2 kJ/mol);
- critical constants: handbook-style values, estimated for lumps;
- kinetics: lumped-network rate data of the kind published for
  semi-regenerative Pt/Re reformers, rescaled so that this network answers
  as a plant does. The levers, chosen by solving the whole unit
  (README, "Kinetics: the levers"):
  * dehydrocyclisation is inhibited by hydrogen: p(13) = -1.5, so its rate
    goes as (P/10 bar)^-1.5 and is faster at low pressure; k_ref x 3 of the
    earlier data to keep the 15 bar rate, E = 220 kJ/mol;
  * hydrocracking's pressure order p(12) = 0.4 (was 2), E = 150 kJ/mol;
  * ring isomerisation k_ref x 2.7, so that five-rings follow their
    paraffins to the aromatics;
  every other rate as before. Every number stays illustrative.
- blending octane numbers: typical published blending values per component;
- heater tubes: typical radiant-section dimensions of reformer heaters.
Run from simulator/data: python3 tools/make_builtin.py
"""
import json
import math
import os

R = 8.314462618e-3  # kJ/(mol K)
T0 = 298.15

# ---- species (order and names as the network builds them) -------------------
names = ["H2", "C1", "C2", "C3", "C4", "C5", "CP"]
for c in range(6, 15):
    if c <= 8:
        names += [f"P2_{c}", f"P1_{c}", f"nP_{c}", f"N5_{c}", f"A_{c}", f"N6_{c}"]
    elif c <= 11:
        names += [f"iP_{c}", f"nP_{c}", f"N5_{c}", f"A_{c}", f"N6_{c}"]
    else:
        names += [f"P_{c}", f"N_{c}", f"A_{c}"]
assert len(names) == 49

def lump_g(members):
    """Gibbs energy of a lump of isomers at 298.15 K, kJ/mol: the members in
    their equilibrium distribution, G = -RT ln sum exp(-G_i/RT)."""
    low = min(members)
    return low - R * T0 * math.log(sum(math.exp(-(g - low) / (R * T0)) for g in members))

def kcal(*values):
    return [4.184 * v for v in values]

# formation Gibbs energies of the members of each lump, ideal gas, 298.15 K, kJ/mol
MEMBERS_G = {
    "C4": [-17.0, -20.9],                      # n-butane, isobutane
    "C5": [-8.4, -14.0],                       # n-pentane, isopentane
    "P2_6": kcal(-2.30, -0.98),                # 2,2- and 2,3-dimethylbutane
    "P1_6": kcal(-1.20, -0.51),                # 2- and 3-methylpentane
    "P2_7": kcal(0.02, 0.16, 0.74, 0.63, 1.02),  # 2,2- 2,3- 2,4- 3,3-dimethylpentane, 2,2,3-trimethylbutane
    "P1_7": kcal(0.77, 1.10, 2.63),            # 2- and 3-methylhexane, 3-ethylpentane
    # ethylcyclopentane; 1,1-, cis-1,2-, trans-1,2-, cis-1,3-, trans-1,3-dimethylcyclopentane
    "N5_7": kcal(10.66, 9.33, 10.93, 9.17, 9.91, 10.21),
    # the six dimethylhexanes, the two ethylmethylpentanes, the four
    # trimethylpentanes, 2,2,3,3-tetramethylbutane
    "P2_8": kcal(2.56, 4.23, 2.80, 2.50, 3.17, 4.14, 5.08, 4.76, 4.09, 3.27, 4.52, 4.52, 4.88),
    "P1_8": kcal(3.06, 3.29, 4.00, 3.95),      # 2-, 3-, 4-methylheptane, 3-ethylhexane
    # ethylcyclohexane and the seven dimethylcyclohexanes
    "N6_8": kcal(9.38, 8.42, 9.85, 8.24, 7.13, 8.68, 8.91, 7.58),
    "A_8": [130.6, 122.1, 118.9, 121.1],       # ethylbenzene, o-, m-, p-xylene
}
# The twelve C8 five-rings are not listed one by one: they take the C7
# five-rings' spread about their mean, twice, about a C8 mean of 48.0 kJ/mol.
_spread = [g - sum(MEMBERS_G["N5_7"]) / 6 for g in MEMBERS_G["N5_7"]]
MEMBERS_G["N5_8"] = [48.0 + d for d in _spread] * 2

# cp polynomials, J/(mol K) = kJ/(kmol K): a + bT + cT^2 + dT^3
CP = {
    "H2": [27.14, 9.274e-3, -1.381e-5, 7.645e-9],
    "C1": [19.25, 5.213e-2, 1.197e-5, -1.132e-8],
    "C2": [5.409, 1.781e-1, -6.938e-5, 8.713e-9],
    "C3": [-4.224, 3.063e-1, -1.586e-4, 3.215e-8],
    "nC4": [9.487, 3.313e-1, -1.108e-4, -2.822e-9],
    "iC4": [-1.390, 3.847e-1, -1.846e-4, 2.895e-8],
    "nC5": [-3.626, 4.873e-1, -2.580e-4, 5.305e-8],
    "iC5": [-9.525, 5.066e-1, -2.729e-4, 5.723e-8],
    "CP": [-53.62, 5.426e-1, -3.031e-4, 6.485e-8],
    "nC6": [-4.413, 5.820e-1, -3.119e-4, 6.494e-8],
    "nC7": [-5.146, 6.762e-1, -3.651e-4, 7.658e-8],
    "nC8": [-6.096, 7.712e-1, -4.195e-4, 8.855e-8],
    "MCP": [-50.11, 6.381e-1, -3.642e-4, 8.014e-8],
    "CH": [-54.54, 6.113e-1, -2.523e-4, 1.321e-8],
    "MCH": [-64.16, 7.9922e-1, -4.690e-4, 9.366e-8],  # 316.7 at 773 K
    "Bz": [-33.92, 4.739e-1, -3.017e-4, 7.130e-8],
    "Tol": [-24.35, 5.125e-1, -2.765e-4, 4.911e-8],
    "pX": [-25.09, 6.042e-1, -3.374e-4, 6.820e-8],
}
CH2 = [-0.909, 9.50e-2, -5.44e-5, 1.19e-8]  # methylene group increment

def plus(base, n):
    return [b + n * g for b, g in zip(base, CH2)]

def blend(a, b, wa):
    return [wa * x + (1 - wa) * y for x, y in zip(a, b)]

def cp_of(name):
    if name in ("H2", "C1", "C2", "C3", "CP"):
        return CP[name]
    if name == "C4":
        return blend(CP["iC4"], CP["nC4"], 0.4)
    if name == "C5":
        return blend(CP["iC5"], CP["nC5"], 0.6)
    kind, c = name.split("_")
    c = int(c)
    if kind in ("P2", "P1", "nP", "iP", "P"):
        return CP[f"nC{c}"] if c <= 8 else plus(CP["nC8"], c - 8)
    if kind == "N5":
        return plus(CP["MCP"], c - 6)
    if kind in ("N6", "N"):
        return CP["CH"] if c == 6 else plus(CP["MCH"], c - 7)
    if kind == "A":
        return {6: CP["Bz"], 7: CP["Tol"]}.get(c) or plus(CP["pX"], c - 8)
    raise KeyError(name)

# formation enthalpy, Gibbs energy at 298.15 K (kJ/mol)
HG = {
    "H2": (0.0, 0.0),
    "C1": (-74.87, -50.81),
    "C2": (-84.0, -32.0),
    "C3": (-104.7, -24.3),
    "C4": (0.4 * -134.2 + 0.6 * -125.6, lump_g(MEMBERS_G["C4"])),
    "C5": (0.6 * -153.6 + 0.4 * -146.8, lump_g(MEMBERS_G["C5"])),
    "CP": (-77.1, 38.6),
    "P2_6": (-181.7, lump_g(MEMBERS_G["P2_6"])),
    "P1_6": (-173.0, lump_g(MEMBERS_G["P1_6"])),
    "nP_6": (-166.9, -0.1),
    "N5_6": (-106.2, 35.8),
    "A_6": (82.9, 129.7),
    "N6_6": (-123.1, 31.8),
    "P2_7": (-202.8, lump_g(MEMBERS_G["P2_7"])),
    "P1_7": (-193.0, lump_g(MEMBERS_G["P1_7"])),
    "nP_7": (-187.8, 8.0),
    "N5_7": (-133.5, lump_g(MEMBERS_G["N5_7"])),
    "A_7": (50.1, 122.1),
    "N6_7": (-154.7, 27.3),
    "P2_8": (-218.0, lump_g(MEMBERS_G["P2_8"])),
    "P1_8": (-213.5, lump_g(MEMBERS_G["P1_8"])),
    "nP_8": (-208.5, 16.4),
    "N5_8": (-155.0, lump_g(MEMBERS_G["N5_8"])),
    "A_8": ((29.79 + 19.00 + 17.24 + 17.95) / 4, lump_g(MEMBERS_G["A_8"])),
    "N6_8": (-178.5, lump_g(MEMBERS_G["N6_8"])),
}
for c in range(9, 12):
    k = c - 8
    HG[f"nP_{c}"] = (-208.5 - 20.6 * k, 16.4 + 8.2 * k)
    HG[f"iP_{c}"] = (HG[f"nP_{c}"][0] - 5.5, HG[f"nP_{c}"][1] - 7.0)
    HG[f"N5_{c}"] = (HG["N5_8"][0] - 20.6 * k, HG["N5_8"][1] + 8.2 * k)
    HG[f"N6_{c}"] = (HG["N6_8"][0] - 20.6 * k, HG["N6_8"][1] + 8.2 * k)
    HG[f"A_{c}"] = (-5.0 - 20.6 * (k - 1), 120.0 + 8.2 * (k - 1))
for c in range(12, 15):
    k = c - 11
    HG[f"P_{c}"] = (HG["iP_11"][0] - 20.6 * k, HG["iP_11"][1] + 8.2 * k)
    HG[f"N_{c}"] = (HG["N6_11"][0] - 20.6 * k, HG["N6_11"][1] + 8.2 * k)
    HG[f"A_{c}"] = (HG["A_11"][0] - 20.6 * k, HG["A_11"][1] + 8.2 * k)

# critical temperature K, pressure bar, acentric factor
CRIT = {
    "H2": (33.2, 13.0, -0.22), "C1": (190.6, 46.0, 0.011), "C2": (305.3, 48.7, 0.099),
    "C3": (369.8, 42.5, 0.152), "C4": (416.0, 37.0, 0.19), "C5": (465.0, 33.8, 0.24),
    "CP": (511.7, 45.1, 0.196),
    "P2_6": (489.0, 31.0, 0.233), "P1_6": (497.7, 30.4, 0.278), "nP_6": (507.6, 30.25, 0.301),
    "N5_6": (532.8, 37.8, 0.23), "A_6": (562.0, 48.9, 0.211), "N6_6": (553.6, 40.7, 0.211),
    "P2_7": (525.0, 28.0, 0.30), "P1_7": (530.0, 27.3, 0.33), "nP_7": (540.2, 27.4, 0.349),
    "N5_7": (560.0, 34.0, 0.27), "A_7": (591.8, 41.1, 0.264), "N6_7": (572.2, 34.7, 0.236),
    "P2_8": (550.0, 25.5, 0.33), "P1_8": (560.0, 25.0, 0.38), "nP_8": (568.7, 24.9, 0.399),
    "N5_8": (590.0, 30.0, 0.31), "A_8": (618.0, 35.5, 0.32), "N6_8": (600.0, 30.0, 0.28),
    "iP_9": (585.0, 23.0, 0.42), "nP_9": (594.6, 22.9, 0.445), "N5_9": (615.0, 27.5, 0.35),
    "A_9": (640.0, 32.0, 0.38), "N6_9": (625.0, 28.0, 0.32),
    "iP_10": (610.0, 21.2, 0.46), "nP_10": (617.7, 21.1, 0.489), "N5_10": (640.0, 25.0, 0.39),
    "A_10": (660.0, 29.0, 0.42), "N6_10": (650.0, 26.0, 0.36),
    "iP_11": (632.0, 19.6, 0.50), "nP_11": (639.0, 19.5, 0.535), "N5_11": (660.0, 23.0, 0.43),
    "A_11": (680.0, 27.0, 0.46), "N6_11": (670.0, 24.0, 0.40),
    "P_12": (655.0, 18.2, 0.56), "N_12": (690.0, 22.0, 0.44), "A_12": (700.0, 25.0, 0.50),
    "P_13": (675.0, 17.0, 0.61), "N_13": (705.0, 20.5, 0.48), "A_13": (715.0, 23.5, 0.54),
    "P_14": (693.0, 15.7, 0.64), "N_14": (720.0, 19.0, 0.52), "A_14": (730.0, 22.0, 0.58),
}

# liquid specific gravity: NETCALC's value of the component the species maps to
SG = {
    "H2": 0.3413, "C1": 0.3, "C2": 0.356, "C3": 0.5077, "C4": 0.4 * 0.5631 + 0.6 * 0.5844,
    "C5": 0.6 * 0.6248 + 0.4 * 0.6312, "CP": 0.7505,
    "P2_6": 0.6664, "P1_6": 0.6579, "nP_6": 0.664, "N5_6": 0.7535, "A_6": 0.8845, "N6_6": 0.7834,
    "P2_7": 0.6783, "P1_7": 0.683, "nP_7": 0.6882, "N5_7": 0.7496, "A_7": 0.8719, "N6_7": 0.774,
    "P2_8": 0.7165, "P1_8": 0.7021, "nP_8": 0.7068, "N5_8": 0.7807, "A_8": 0.8717 * 0.16 + 0.8657 * 0.20 + 0.8687 * 0.43 + 0.8848 * 0.21,
    "N6_8": 0.7854,
    "iP_9": 0.7175, "nP_9": 0.7217, "N5_9": 0.7888, "A_9": 0.8663, "N6_9": 0.7978,
    "iP_10": 0.735, "nP_10": 0.7341, "N5_10": 0.8032, "A_10": 0.8646, "N6_10": 0.8032,
    "iP_11": 0.7443, "nP_11": 0.7443, "N5_11": 0.8138, "A_11": 0.865, "N6_11": 0.8138,
    "P_12": 0.7526, "N_12": 0.8213, "A_12": 0.863, "P_13": 0.7601, "N_13": 0.8281, "A_13": 0.8612,
    "P_14": 0.7667, "N_14": 0.8345, "A_14": 0.8605,
}

species = {}
for n in names:
    h, g = HG[n]
    tc, pc, om = CRIT[n]
    species[n] = {
        "hf298": round(h * 1000, 3), "gf298": round(g * 1000, 3),
        "cp": [float(f"{v:.6g}") for v in cp_of(n)],
        "tc": tc, "pc": pc, "omega": om, "sg": round(SG[n], 4),
    }

# ---- feed: mole fractions of the naphtha (PNA by carbon number) -------------
feed = {
    "C5": 0.008, "CP": 0.002,
    "P2_6": 0.010, "P1_6": 0.030, "nP_6": 0.030, "N5_6": 0.020, "A_6": 0.015, "N6_6": 0.015,
    "P2_7": 0.025, "P1_7": 0.055, "nP_7": 0.050, "N5_7": 0.035, "A_7": 0.035, "N6_7": 0.050,
    "P2_8": 0.035, "P1_8": 0.055, "nP_8": 0.050, "N5_8": 0.035, "A_8": 0.040, "N6_8": 0.055,
    "iP_9": 0.075, "nP_9": 0.040, "N5_9": 0.025, "A_9": 0.035, "N6_9": 0.045,
    "iP_10": 0.037, "nP_10": 0.018, "N5_10": 0.010, "A_10": 0.015, "N6_10": 0.020,
    "iP_11": 0.010, "nP_11": 0.004, "N5_11": 0.003, "A_11": 0.003, "N6_11": 0.005,
    "P_12": 0.003, "N_12": 0.001, "A_12": 0.001,
}
assert abs(sum(feed.values()) - 1) < 1e-12, sum(feed.values())

# ---- kinetics: k at 773.15 K, kmol/(h kg), and activation energy kJ/mol -------
def carbon(n):
    return int(n.split("_")[1]) if "_" in n else {"C5": 5, "CP": 5}[n]

def by_carbon(table, n):
    c = carbon(n)
    return table[min(c, max(table))] if c >= min(table) else table[min(table)]

rates = {}
# keys are the reactions' names as the network builds them
def add(name, k, e):
    rates[name] = {"k_ref": k, "activation_energy": e * 1000}

for c in range(6, 9):
    add(f"nP_{c} <-> P1_{c}", {6: 2.0, 7: 3.0, 8: 3.5}[c], 105)
    add(f"P1_{c} <-> P2_{c}", {6: 1.5, 7: 2.5, 8: 3.0}[c], 105)
for c in range(9, 12):
    add(f"nP_{c} <-> iP_{c}", 3.5, 105)
for c in range(6, 12):
    add(f"N5_{c} <-> N6_{c}", {6: 4.05, 7: 8.1, 8: 10.8}.get(c, 13.5), 130)
for c in range(6, 15):
    six = f"N6_{c}" if c <= 11 else f"N_{c}"
    add(f"{six} <-> A_{c} + 3 H2", {6: 8.0, 7: 15.0, 8: 20.0}.get(c, 25.0), 120)
dhc = {6: 0.36, 7: 0.99, 8: 1.8, 9: 2.4, 10: 3.0, 11: 3.0}
for c in range(6, 12):
    iso = f"P1_{c}" if c <= 8 else f"iP_{c}"
    add(f"nP_{c} <-> N5_{c} + H2", dhc[c], 220)
    add(f"{iso} <-> N5_{c} + H2", 0.8 * dhc[c], 220)
add("C5 <-> CP + H2", 0.03, 220)
hcr = {5: 0.0315, 6: 0.1155, 7: 0.21, 8: 0.2625, 9: 0.315, 10: 0.315, 11: 0.315, 12: 0.336, 13: 0.336, 14: 0.336}
add("C5 + H2 -> cracked", hcr[5], 150)
for c in range(6, 15):
    if c <= 8:
        lumps = [f"P2_{c}", f"P1_{c}", f"nP_{c}"]
    elif c <= 11:
        lumps = [f"iP_{c}", f"nP_{c}"]
    else:
        lumps = [f"P_{c}"]
    for p in lumps:
        add(f"{p} + H2 -> cracked", hcr[c], 150)
for c in range(7, 15):
    add(f"A_{c} + H2 -> A_{c - 1} + C1", 0.003, 200)
add("CP + H2 -> C5", 0.01, 190)
for c in range(6, 9):
    add(f"N5_{c} + H2 -> P1_{c}", 0.01, 190)
add("nP_9 -> coke", 2e-6, 150)
add("N5_9 -> coke", 6e-6, 150)
add("A_9 -> coke", 4e-6, 150)
assert len(rates) == 71, len(rates)

# ---- kinetic parameter block p(1)..p(40) ------------------------------------
p = [0.0] * 40
def setp(i, v):
    p[i - 1] = v
for i, v in {1: 1.0, 2: 0.5, 3: 1.0, 4: 2.0, 5: 4.0, 6: 2.0, 7: 3.0, 8: 5.0,
             9: 1.0, 10: 1.0, 11: 1.0, 12: 0.4, 13: -1.5, 14: 10.0,
             15: 0.0, 16: 0.0, 17: 3.0, 18: 0.0, 19: 0.0, 20: 1.0,
             21: 0.0, 22: 0.0, 23: 0.0, 24: 0.0,
             25: 0.25, 26: 0.75, 27: 2.0e-4,
             28: 0.6, 29: 0.8, 30: 1.0, 31: 1.3, 32: 1.6, 33: 2.0, 34: 2.5, 35: 3.0, 36: 3.5,
             37: 4.0, 38: -1.0, 39: -1.0, 40: 10.0}.items():
    setp(i, v)

# ---- octane blending numbers of NETCALC components 1..61 (R, M) -------------
octane = [
    (0, 0), (0, 0), (0, 0), (0, 0), (100, 97), (102, 85), (101, 97), (94, 89), (98, 82),
    (93, 89), (62, 62), (91, 79), (101, 85),
    (98, 94), (74, 74), (25, 26), (80, 73), (91, 80), (102, 90), (83, 77),
    (85, 84), (45, 46), (0, 0), (60, 55), (85, 78), (118, 104), (75, 71),
    (95, 92), (30, 33), (-15, -17), (45, 40), (75, 70), (107, 98), (105, 100), (117, 105), (117, 106), (70, 65),
    (40, 40), (-20, -20), (65, 60), (116, 104), (65, 60),
    (30, 30), (-30, -30), (55, 50), (112, 100), (55, 50),
    (20, 20), (-35, -35), (45, 40), (110, 98), (45, 40),
    (10, 10), (40, 35), (105, 95), (5, 5), (35, 30), (100, 92), (0, 0), (30, 25), (95, 90),
]
assert len(octane) == 61

heaters = [
    {"name": "charge heater", "tubes": 25, "inner_diameter_m": 0.1023, "outer_diameter_m": 0.1143,
     "pitch_m": 0.2286, "flux_code": 2, "flue_gas_temperature_K": 1150.0, "radiant_offset_K": 40.0,
     "leg_length_m": 78.0, "bend_radius_m": 0.4, "longitudinal_factor": 1.1, "wall_conductivity_W_mK": 26.0},
    {"name": "interheater 1", "tubes": 30, "inner_diameter_m": 0.1023, "outer_diameter_m": 0.1143,
     "pitch_m": 0.2286, "flux_code": 2, "flue_gas_temperature_K": 1100.0, "radiant_offset_K": 40.0,
     "leg_length_m": 14.0, "bend_radius_m": 0.4, "longitudinal_factor": 1.1, "wall_conductivity_W_mK": 26.0},
    {"name": "interheater 2", "tubes": 24, "inner_diameter_m": 0.1023, "outer_diameter_m": 0.1143,
     "pitch_m": 0.2286, "flux_code": 2, "flue_gas_temperature_K": 1080.0, "radiant_offset_K": 40.0,
     "leg_length_m": 12.0, "bend_radius_m": 0.4, "longitudinal_factor": 1.1, "wall_conductivity_W_mK": 26.0},
]

case = {
    "name": "builtin",
    "note": "Illustrative semi-regenerative reformer: 700 kmol/h of a lean-to-medium C6-C11 naphtha "
            "(P/N/A about 54/32/14 mol %) over Pt/Re, three reactors at 500 C inlet. Every number is "
            "illustrative; see simulator/data/README.md for what each field means and where it comes from.",
    "feed": {"rate_kmol_h": 700.0, "temperature_K": 400.0, "pressure_bar": 15.5,
             "iso_butane_share": 0.4, "iso_pentane_share": 0.6, "composition": feed},
    "reactors": {"catalyst_kg": 50000.0, "catalyst_split": [0.15, 0.30, 0.55],
                 "inlet_temperature_K": [773.15, 773.15, 773.15], "inlet_pressure_bar": 15.0,
                 "pressure_drop_bar": [0.5, 0.6, 0.7], "h2_hc_ratio": 4.5, "time_on_stream_h": 720.0,
                 "tanks": 10},
    "separator": {"temperature_K": 311.15, "pressure_bar": 12.0},
    "thermo": {"species": species, "coke_enthalpy_per_C": 10000.0, "coke_heat_capacity_per_C": 12.0},
    "kinetics": {"reference_temperature_K": 773.15, "parameters": p, "rates": rates},
    "ltendc": {"position_factors": [0.3, 1.0, 1.2, 1.2]},
    "isomcalc": {"offsets": [0.0] * 12},
    "netcalc": {"gravity_overrides": [0.0] * 4, "water_density_kg_m3": 999.0},
    "octcalc": {"selector": 0.0, "ron": [r for r, _ in octane], "mon": [m for _, m in octane],
                "biases": [0.0] * 6},
    "react": {"cc_scale": [1.0] * 62, "unused_entry_base": 1.0,
              "bc_value1": [0.0] * 13, "bc_multiplier1": [1.0] * 13,
              "bc_value2": [1.0] * 13, "bc_multiplier2": [1.0] * 13, "bc_copy_source": 773.15},
    "heaters": heaters,
    "prices": {"naphtha_per_t": 600.0, "reformate_per_t": 750.0, "hydrogen_per_t": 1500.0,
               "fuel_gas_per_t": 300.0, "lpg_per_t": 450.0, "fired_duty_per_MWh": 30.0},
}

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "..", "cases", "builtin.json"), "w") as f:
    json.dump(case, f, indent=1)
    f.write("\n")
