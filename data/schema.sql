-- Ordavel database. Run whole at every start: it creates only what is missing and leaves
-- existing tables and rows untouched. Dates are ISO text (YYYY-MM-DD).

CREATE TABLE IF NOT EXISTS tbUsuario (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    descr   VARCHAR(50),
    cd_usu  VARCHAR(8),
    pass    VARCHAR(128),   -- salted password hash
    ativo   INTEGER,
    dt_inc  DATE,
    us_inc  VARCHAR(8),
    dt_alt  DATE,
    us_alt  VARCHAR(8),
    rg_alt  VARCHAR(200)
);

CREATE TABLE IF NOT EXISTS tbPessoal (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    cod     VARCHAR(20),
    descr   VARCHAR(50),
    obs     VARCHAR(255),
    id_loc  INTEGER,
    ativo   INTEGER,
    dt_inc  DATE,
    us_inc  VARCHAR(8),
    dt_alt  DATE,
    us_alt  VARCHAR(8),
    rg_alt  VARCHAR(500)
);

CREATE TABLE IF NOT EXISTS tbLocal (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    cod     VARCHAR(20),
    descr   VARCHAR(50),
    local   VARCHAR(50),
    obs     VARCHAR(255),
    ativo   INTEGER,
    dt_inc  DATE,
    us_inc  VARCHAR(8),
    dt_alt  DATE,
    us_alt  VARCHAR(8),
    rg_alt  VARCHAR(500)
);

CREATE TABLE IF NOT EXISTS tbCateg (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    cod     VARCHAR(20),
    descr   VARCHAR(50),
    obs     VARCHAR(255),
    ativo   INTEGER,
    dt_inc  DATE,
    us_inc  VARCHAR(8),
    dt_alt  DATE,
    us_alt  VARCHAR(8),
    rg_alt  VARCHAR(500)
);

CREATE TABLE IF NOT EXISTS tbPlContas (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    cod     VARCHAR(20),
    descr   VARCHAR(50),
    dt_inc  DATE,
    us_inc  VARCHAR(8),
    dt_alt  DATE,
    us_alt  VARCHAR(8),
    tp_reg  VARCHAR(1),
    ativo   INTEGER,
    obs     VARCHAR(255)
);

CREATE TABLE IF NOT EXISTS tbInvent (
    id       INTEGER PRIMARY KEY AUTOINCREMENT,
    cod      VARCHAR(20),
    descr    VARCHAR(50),
    id_cat   INTEGER,
    id_local INTEGER,
    dt_comp  DATE,
    vl_comp  REAL,
    vid_util INTEGER,
    obs      VARCHAR(255),
    situa    INTEGER,
    dt_man   DATE,
    id_man   INTEGER,
    ativo    INTEGER,
    dt_inc   DATE,
    us_inc   VARCHAR(8),
    dt_alt   DATE,
    us_alt   VARCHAR(8),
    rg_alt   VARCHAR(1000),
    dt_incor DATE,
    tp_incor INTEGER
);

CREATE TABLE IF NOT EXISTS plMovimento (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    id_inv  INTEGER,
    id_loc  INTEGER,
    dt_atr  DATE,
    id_plc  INTEGER,
    compt   DATE,
    vl_bas  REAL,
    valor   REAL,
    data    DATE,
    cd_mov  INTEGER,
    obs     VARCHAR(255),
    st_ini  CHAR(1),
    st_fim  CHAR(1),
    tp_reg  CHAR(1),
    nt_reg  CHAR(1),
    dt_inc  DATE,
    us_inc  VARCHAR(8)
);

CREATE TABLE IF NOT EXISTS atrPlContas (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    id_loc  INTEGER,
    id_plc  INTEGER,
    compt   INTEGER,
    vl_bas  REAL,
    vl_efet REAL,
    dt_efet DATE,
    st_ini  VARCHAR(1),
    st_fim  VARCHAR(1),
    us_inc  VARCHAR(8),
    dt_inc  DATE,
    us_alt  VARCHAR(8),
    dt_alt  DATE
);

-- Physical counts of the goods: a count, the units it covers, and every code read during it.
-- situa: 0 open, 1 reconciliation applied (no more readings).
CREATE TABLE IF NOT EXISTS tbContagem (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    data    DATE,
    respons VARCHAR(255),
    situa   INTEGER,
    dt_apl  DATE,
    us_apl  VARCHAR(8),
    dt_inc  DATE,
    us_inc  VARCHAR(8)
);

CREATE TABLE IF NOT EXISTS tbContagemLocal (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    id_cont INTEGER,
    id_loc  INTEGER
);

-- One row per reading, written at once. tp_resp: 0 found in its unit, 1 found here but
-- registered in unit id_reg, 2 already read in this count, 3 unknown code.
CREATE TABLE IF NOT EXISTS tbContagemLeitura (
    id      INTEGER PRIMARY KEY AUTOINCREMENT,
    id_cont INTEGER,
    id_loc  INTEGER,
    codigo  VARCHAR(50),
    id_inv  INTEGER,
    id_reg  INTEGER,
    tp_resp INTEGER,
    data    DATE,
    hora    VARCHAR(8),
    us_inc  VARCHAR(8)
);

-- The inventory history reads an item's rows by date and kind.
CREATE INDEX IF NOT EXISTS ix_plMovimento_inv ON plMovimento (id_inv, data, tp_reg);
CREATE INDEX IF NOT EXISTS ix_atrPlContas_par ON atrPlContas (id_loc, id_plc);

-- A reading finds its item by code and its earlier readings in the count.
CREATE INDEX IF NOT EXISTS ix_tbInvent_cod ON tbInvent (cod);
CREATE INDEX IF NOT EXISTS ix_tbContagemLeitura_inv ON tbContagemLeitura (id_cont, id_inv);
CREATE INDEX IF NOT EXISTS ix_tbContagemLocal_cont ON tbContagemLocal (id_cont);
